import { useEffect, useState } from "react";
import { copyText } from "./copy-text";

const COPIED_MS = 2000;

/** A copy action and whether it ran within the last two seconds, for the button's confirmation. */
export function useCopied(text: string): [boolean, () => void] {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  return [copied, () => void copyText(text).then(() => setCopied(true))];
}
