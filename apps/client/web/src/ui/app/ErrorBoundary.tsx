import { Component, type ErrorInfo, type ReactNode } from "react";
import { log } from "../../diagnostics/logger";
import { crashReporter } from "./page-crash-reporter";

interface State {
  error: Error | null;
}

/** Keeps a failing main screen from taking the whole page down, and records the failure. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    const componentStack = info.componentStack ?? "";
    log.app.error("uncaught error:", error.message, componentStack);
    void crashReporter.recordCrash(error.message, error.stack || componentStack, "view-error-boundary");
  }

  override render(): ReactNode {
    if (!this.state.error) return this.props.children;
    return (
      <div className="error-boundary" role="alert">
        <h2>Something went wrong</h2>
        <pre>{this.state.error.message}</pre>
        <button type="button" onClick={() => this.setState({ error: null })}>
          try again
        </button>
      </div>
    );
  }
}
