export interface ReactionChip {
  emoji: string;
  count: number;
  /** The local user is among those who reacted. */
  mine: boolean;
}

const NONE: readonly ReactionChip[] = [];

function sameChips(a: readonly ReactionChip[], b: readonly ReactionChip[]): boolean {
  return a.length === b.length && a.every((chip, i) => chip.emoji === b[i]!.emoji && chip.count === b[i]!.count && chip.mine === b[i]!.mine);
}

/**
 * The reaction chips of each message, handing back the very list it gave before while a message's
 * reactions stay the same, so that memoised rows skip re-rendering when other messages change.
 */
export class StableReactionChips {
  private readonly last = new Map<string, readonly ReactionChip[]>();

  of(messageId: string, reactions: ReadonlyMap<string, readonly string[]> | undefined, localPeerId: string): readonly ReactionChip[] {
    if (!reactions) {
      this.last.delete(messageId);
      return NONE;
    }
    const chips = [...reactions].map(([emoji, peers]) => ({ emoji, count: peers.length, mine: peers.includes(localPeerId) }));
    const previous = this.last.get(messageId);
    if (previous && sameChips(previous, chips)) return previous;
    this.last.set(messageId, chips);
    return chips;
  }
}
