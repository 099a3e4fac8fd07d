import { log } from "../diagnostics/logger";
import type { StepSlot } from "./peer-steps";

/** What follows the key exchange when a peer's link opens, in the order it is sent. */
export const OPEN_STEPS = [
  { name: "history catch-up" },
  { name: "known servers" },
  {
    name: "group keys",
    background: true,
    reportFailure: (error: unknown) => log.crypto.warn("failed to redistribute group keys:", error),
  },
  { name: "contact exchange" },
  { name: "presence" },
  { name: "queued message flush" },
  { name: "transfer resume" },
] as const satisfies readonly StepSlot[];

/** What forgets a peer whose link closed. */
export const CLOSE_STEPS = [
  { name: "typing clean-up" },
  { name: "transfer clean-up" },
  { name: "call clean-up" },
  { name: "presence clean-up" },
] as const satisfies readonly StepSlot[];

export type OpenStepName = (typeof OPEN_STEPS)[number]["name"];
export type CloseStepName = (typeof CLOSE_STEPS)[number]["name"];
