import { useEffect, useState } from "react";
import type { CrashReport } from "../../diagnostics/crash-reporter";
import { crashReporter } from "../app/page-crash-reporter";
import { useChanges } from "../hooks/useChanges";
import { ConfirmFold } from "./ConfirmFold";
import { SettingsSection } from "./SettingsSection";

function CrashReportEntry({ report }: { report: CrashReport }) {
  return (
    <li className="crash-report">
      <p className="small muted">
        {`${new Date(report.timestamp * 1000).toLocaleString()} · ${report.source} · v${report.appVersion} · ${report.os}`}
      </p>
      <p className="error">{report.error}</p>
      {report.stack && <pre className="small">{report.stack}</pre>}
    </li>
  );
}

export function CrashReportingSection() {
  useChanges(crashReporter.changes);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    void crashReporter.loadCrashReportingEnabled();
    void crashReporter.loadCrashReports();
  }, []);
  const reports = crashReporter.reports;
  return (
    <SettingsSection title="Crash Reporting">
      <p className="muted">Crash reports are stored locally. No data is sent unless you explicitly opt in.</p>
      <label className="check">
        <input
          type="checkbox"
          checked={crashReporter.enabled}
          onChange={(event) => void crashReporter.setCrashReportingEnabled(event.target.checked)}
        />
        Send anonymous crash reports
      </label>
      <div className="row">
        <button type="button" onClick={() => setOpen(!open)}>
          {`${open ? "Hide" : "View"} crash reports (${reports.length})`}
        </button>
        {reports.length > 0 && (
          <ConfirmFold label="Clear reports" warning="Delete every crash report?" onConfirm={() => crashReporter.clearCrashReports()} />
        )}
      </div>
      {open &&
        (reports.length === 0 ? (
          <p className="muted">No crash reports recorded.</p>
        ) : (
          <ul className="crash-reports">
            {reports.map((report) => (
              <CrashReportEntry key={report.id} report={report} />
            ))}
          </ul>
        ))}
    </SettingsSection>
  );
}
