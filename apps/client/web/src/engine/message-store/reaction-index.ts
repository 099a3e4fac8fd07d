/** Message id, then emoji (in the order first recorded), then the peers that reacted with it. */
export class ReactionIndex {
  private readonly byMessage = new Map<string, Map<string, Set<string>>>();

  add(messageId: string, emoji: string, peerId: string): boolean {
    let byEmoji = this.byMessage.get(messageId);
    if (!byEmoji) this.byMessage.set(messageId, (byEmoji = new Map<string, Set<string>>()));
    let peers = byEmoji.get(emoji);
    if (!peers) byEmoji.set(emoji, (peers = new Set()));
    if (peers.has(peerId)) return false;
    peers.add(peerId);
    return true;
  }

  remove(messageId: string, emoji: string, peerId: string): boolean {
    const byEmoji = this.byMessage.get(messageId);
    const peers = byEmoji?.get(emoji);
    if (!byEmoji || !peers?.delete(peerId)) return false;
    if (peers.size === 0) byEmoji.delete(emoji);
    if (byEmoji.size === 0) this.byMessage.delete(messageId);
    return true;
  }

  has(messageId: string, emoji: string, peerId: string): boolean {
    return this.byMessage.get(messageId)?.get(emoji)?.has(peerId) ?? false;
  }

  /** Emoji to peer ids, or undefined when the message has no reactions. */
  of(messageId: string): Map<string, string[]> | undefined {
    const byEmoji = this.byMessage.get(messageId);
    if (!byEmoji) return undefined;
    return new Map([...byEmoji].map(([emoji, peers]) => [emoji, [...peers]]));
  }

  forget(messageId: string): void {
    this.byMessage.delete(messageId);
  }

  clear(): void {
    this.byMessage.clear();
  }
}
