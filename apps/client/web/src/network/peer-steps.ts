import { log } from "../diagnostics/logger";
import type { PeerChannel } from "./peer-channel";

/** One feature's part of what happens when a peer's link opens or closes. */
export type PeerStep = (peer: PeerChannel) => void | Promise<void>;

/** A named place in a sequence of steps: how the step put there runs and how its failure is reported. */
export interface StepSlot<Name extends string = string> {
  readonly name: Name;
  /** Started only after the steps that follow it, so its messages may go out after theirs. */
  readonly background?: boolean;
  /** Reports the step's failure; "{name} failed:" at error level when absent. */
  readonly reportFailure?: (error: unknown) => void;
}

/**
 * The steps features put into a fixed list of named slots. They run in the slots' order, whatever the
 * order they were added in, without waiting for one another; a failing step never stops the others.
 */
export class PeerSteps<Name extends string> {
  private readonly steps = new Map<Name, PeerStep>();

  constructor(private readonly slots: readonly StepSlot<Name>[]) {}

  /** Puts the step into its slot, replacing any earlier one there. */
  add(name: Name, step: PeerStep): void {
    this.steps.set(name, step);
  }

  run(peer: PeerChannel): void {
    for (const slot of this.slots) {
      const step = this.steps.get(slot.name);
      if (!step) continue;
      const report = slot.reportFailure ?? ((error: unknown) => log.webrtc.error(`${slot.name} failed:`, error));
      if (slot.background) {
        void Promise.resolve()
          .then(() => step(peer))
          .catch(report);
        continue;
      }
      try {
        Promise.resolve(step(peer)).catch(report);
      } catch (error) {
        report(error);
      }
    }
  }
}
