/** This release: reported in crash reports and announced to peers in the key exchange. */
export const APP_VERSION = "0.4.7";
