import { BrowserRouter, Route, Routes } from "react-router";
import { AppGate } from "./ui/AppGate";
import { SetupScreen } from "./ui/SetupScreen";
import { UnlockScreen } from "./ui/UnlockScreen";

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
