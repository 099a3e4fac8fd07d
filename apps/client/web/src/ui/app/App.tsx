import { BrowserRouter, Route, Routes } from "react-router";
import { AppGate } from "./AppGate";
import { SetupScreen } from "./SetupScreen";
import { UnlockScreen } from "./UnlockScreen";

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<AppGate />} />
      <Route path="/setup" element={<SetupScreen />} />
      <Route path="/unlock" element={<UnlockScreen />} />
    </Routes>
  );
}

export function App() {
  return (
    <BrowserRouter>
      <AppRoutes />
    </BrowserRouter>
  );
}
