import { fireEvent, render, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { MemoryRouter, Route, Routes, type InitialEntry } from "react-router";

/** Renders a gate screen at `entry`, with a stand-in main screen at "/" where a finished gate goes. */
export function renderGateScreen(path: string, element: ReactElement, entry: InitialEntry = path): void {
  render(
    <MemoryRouter initialEntries={[entry]}>
      <Routes>
        <Route path={path} element={element} />
        <Route path="/" element={<p>main screen</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

export const field = (label: string) => screen.getByLabelText<HTMLInputElement>(label);

/** Replaces the labelled field's text, as typing it would. */
export const typeText = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
