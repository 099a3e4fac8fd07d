import type { ReactNode } from "react";

/** A button that shows only an icon; its label names it and, unless a shorter title is given, is its tooltip. */
export function IconButton({
  label,
  title = label,
  className,
  disabled,
  onClick,
  children,
}: {
  label: string;
  title?: string;
  className?: string;
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={className ? `icon ${className}` : "icon"}
      aria-label={label}
      title={title}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
