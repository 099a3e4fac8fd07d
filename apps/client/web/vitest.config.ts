import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Unit tests live beside the code; browser end-to-end tests have their own config.
export default defineConfig({
  plugins: [react()],
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    testTimeout: 30_000,
    hookTimeout: 60_000,
    pool: "forks",
    maxWorkers: 2,
  },
});
