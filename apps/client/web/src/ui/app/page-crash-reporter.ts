import { invoke } from "../../bridge/invoke";
import { CrashReporter } from "../../diagnostics/crash-reporter";

/** The one reporter of the page; its reports are kept in the host's database. */
export const crashReporter = new CrashReporter(invoke);
