export { PresenceTracker, presenceTracker, peerPresence, type PresenceStatus, type PeerPresence } from "./presence-tracker";
export { Notifier, notifier } from "./notifier";
export { getCachedLocation, lookUpLocation, setGeolocationServiceUrl } from "./geolocation";
export { installPresence } from "./install-presence";
