/** The key of a direct conversation: both peer ids in ascending string order. */
export function directConversationKey(a: string, b: string): string {
  return a < b ? `${a}:${b}` : `${b}:${a}`;
}

export function groupConversationKey(groupId: string): string {
  return `group:${groupId}`;
}

/** The other party of a direct key that holds `localPeerId`, or null when it does not hold it. */
export function otherParty(key: string, localPeerId: string): string | null {
  if (key.startsWith("group:")) return null;
  const separator = key.indexOf(":");
  if (separator < 0) return null;
  const first = key.slice(0, separator);
  const second = key.slice(separator + 1);
  if (first === localPeerId) return second;
  if (second === localPeerId) return first;
  return null;
}
