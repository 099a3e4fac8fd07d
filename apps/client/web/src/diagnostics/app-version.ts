/** The version this front end reports in crash reports and key exchanges. */
export const APP_VERSION = "0.4.7";
