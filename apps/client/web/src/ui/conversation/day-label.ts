const DAY_MS = 86_400_000;
const WEEK_DAYS = 7;

function startOfDay(time: number): Date {
  const date = new Date(time);
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
}

export function sameDay(a: number, b: number): boolean {
  return startOfDay(a).getTime() === startOfDay(b).getTime();
}

/** The day separator's label: "Today", "Yesterday", a weekday within the week, else the date. */
export function dayLabel(timestamp: number, now: number = Date.now(), locale?: string): string {
  const day = startOfDay(timestamp);
  // Rounded, because a day across a daylight-saving change is an hour shorter or longer.
  const daysBack = Math.round((startOfDay(now).getTime() - day.getTime()) / DAY_MS);
  if (daysBack === 0) return "Today";
  if (daysBack === 1) return "Yesterday";
  if (daysBack > 1 && daysBack < WEEK_DAYS) return day.toLocaleDateString(locale, { weekday: "long" });
  if (day.getFullYear() === new Date(now).getFullYear()) return day.toLocaleDateString(locale, { month: "long", day: "numeric" });
  return day.toLocaleDateString(locale, { month: "long", day: "numeric", year: "numeric" });
}
