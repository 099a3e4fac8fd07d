/** The colour and the 5 × 5 mirrored cells drawn for a public key. */
export interface AvatarPattern {
  color: string;
  /** Row-major, 25 cells. */
  cells: boolean[];
}

export function avatarPattern(publicKeyHex: string): AvatarPattern {
  const bytes = Array.from({ length: 8 }, (_, i) => parseInt(publicKeyHex.slice(2 * i, 2 * i + 2), 16) || 0);
  const [b0, b1, b2, b3] = bytes as [number, number, number, number];
  const color = `hsl(${(b0 + b1 * 256) % 360}, ${50 + (b2 % 30)}%, ${55 + (b3 % 15)}%)`;
  const bit = (r: number) => ((bytes[4 + Math.floor(r / 8)]! >> (r % 8)) & 1) === 1;
  const cells: boolean[] = [];
  for (let row = 0; row < 5; row++) {
    const left = [bit(3 * row), bit(3 * row + 1), bit(3 * row + 2)];
    cells.push(left[0]!, left[1]!, left[2]!, left[1]!, left[0]!);
  }
  return { color, cells };
}
