/** A question answered with "yes" or "no" in place of the button that asked it. */
export function ConfirmPrompt({ question, onYes, onNo }: { question: string; onYes: () => void; onNo: () => void }) {
  return (
    <span className="confirm">
      <span className="small">{question}</span>
      <button type="button" className="small danger" onClick={onYes}>
        yes
      </button>
      <button type="button" className="small" onClick={onNo}>
        no
      </button>
    </span>
  );
}
