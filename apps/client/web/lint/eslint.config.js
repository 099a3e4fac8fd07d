import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

// Runs from the front end's folder (`npm run lint`); the paths below are relative to it.
export default tseslint.config(
  { ignores: ["dist/", "lint/", "node_modules/", "test-results/"] },
  js.configs.recommended,
  tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: `${import.meta.dirname}/..` },
    },
    rules: {
      // Host commands fail with the host's error sentence as a plain string, which callers show and compare as it is.
      "@typescript-eslint/only-throw-error": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off", // the same plain-string failures, passed on through promises
      // Interfaces named …Extensions are empty on purpose: other modules add their members by augmentation.
      "@typescript-eslint/no-empty-object-type": ["error", { allowWithName: "Extensions$" }],
      // Callbacks made before the object they belong to read it later; a destructuring keeps its one `let`.
      "prefer-const": ["error", { destructuring: "all", ignoreReadBeforeAssign: true }],
    },
  },
  {
    files: ["**/*.test.ts", "**/*.test.tsx"],
    rules: {
      "@typescript-eslint/require-await": "off", // stand-ins implement promise-returning interfaces with async methods that need no await
    },
  },
  {
    // The test helpers named use… are Vitest fixtures, not React hooks.
    files: ["src/**/*.ts", "src/**/*.tsx"],
    ignores: ["**/*.test.ts", "**/*.test.tsx"],
    ...reactHooks.configs.flat["recommended-latest"],
  },
);
