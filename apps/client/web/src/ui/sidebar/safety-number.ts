const SAFETY_BYTES = 60;
const GROUPS = 12;

/** Twelve five-digit groups that both peers compute alike from their two ids. */
export function safetyNumber(localPeerId: string, remotePeerId: string): string[] {
  const text = [localPeerId, remotePeerId].sort().join("");
  const bytes: number[] = [];
  for (let i = 0; i + 1 < text.length && bytes.length < SAFETY_BYTES; i += 2) {
    const pair = text.slice(i, i + 2);
    if (/^[0-9a-fA-F]{2}$/.test(pair)) bytes.push(parseInt(pair, 16));
  }
  if (bytes.length === 0) return [];
  const groups: string[] = [];
  for (let h = 0; h < GROUPS; h++) {
    let p = 0;
    for (let g = 0; g < 5; g++) p = (p * 256 + bytes[(5 * h + g) % bytes.length]!) % 100_000;
    groups.push(String(p).padStart(5, "0"));
  }
  return groups;
}
