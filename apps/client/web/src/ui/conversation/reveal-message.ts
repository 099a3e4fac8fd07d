const OUTLINE_MS = 2000;

/** Scrolls a shown message row to the centre and outlines it briefly; a row not in this view is left alone. */
export function revealMessage(messageId: string): void {
  const row = document.getElementById(`msg-${messageId}`);
  if (!row) return;
  row.scrollIntoView({ behavior: "smooth", block: "center" });
  row.classList.add("search-target");
  setTimeout(() => row.classList.remove("search-target"), OUTLINE_MS);
}
