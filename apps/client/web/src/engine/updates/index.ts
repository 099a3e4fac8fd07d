import { UpdateChecker } from "./update-checker";

export { UpdateChecker, UPDATE_CHECK_INTERVAL_MS, type UpdateState, type UpdateFacilities } from "./update-checker";
export { UpdatesSectionModel, type UpdatesSectionState } from "./updates-section";

/** The page's one periodic check, started by the main layout. */
export const updateChecker = new UpdateChecker();

export const startUpdateChecks = () => updateChecker.startUpdateChecks();
export const stopUpdateChecks = () => updateChecker.stopUpdateChecks();
export const installUpdate = () => updateChecker.installUpdate();
export const dismissUpdate = () => updateChecker.dismissUpdate();
