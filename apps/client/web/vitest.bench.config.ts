import { defineConfig } from "vitest/config";

// Benchmarks print figures and assert nothing; run with `npm run bench`.
export default defineConfig({
  test: {
    include: ["bench/**/*.bench.ts"],
    environment: "node",
    testTimeout: 900_000,
    hookTimeout: 120_000,
    pool: "forks",
    execArgv: ["--expose-gc"],
    fileParallelism: false,
  },
});
