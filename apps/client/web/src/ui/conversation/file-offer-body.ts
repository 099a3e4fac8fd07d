import { log } from "../../diagnostics/logger";
import type { OfferBody } from "../../engine/transfers/file-sender";

function isOfferBody(value: unknown): value is OfferBody {
  const body = value as Partial<OfferBody> | null;
  return (
    typeof body === "object" &&
    body !== null &&
    typeof body.fileId === "string" &&
    typeof body.fileName === "string" &&
    typeof body.fileSize === "number"
  );
}

/** What a file-offer row announces, or undefined (logged) when its body is not one. */
export function parseOfferBody(body: string): OfferBody | undefined {
  try {
    const value: unknown = JSON.parse(body);
    if (isOfferBody(value)) return value;
  } catch {
    // logged below, like a body of the wrong shape
  }
  log.file.warn("failed to parse file-offer body");
  return undefined;
}
