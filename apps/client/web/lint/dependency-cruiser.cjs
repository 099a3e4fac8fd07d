// The front end's layers, lowest first: each imports only itself and the layers before it.
const LAYERS = ["lib", "diagnostics", "bridge", "network", "engine", "ui"];

// A test may wire its part to the real ones above it (a diagnostics test stores through the real host).
const NOT_A_TEST = "\\.test\\.tsx?$";

const upwardImports = LAYERS.slice(0, -1).map((layer, index) => {
  const above = LAYERS.slice(index + 1);
  return {
    name: `${layer}-imports-a-layer-above-it`,
    comment: `${layer}/ must not import ${above.join(", ")}: the layers go ${LAYERS.join(" <- ")}`,
    severity: "error",
    from: { path: `^src/${layer}/`, pathNot: NOT_A_TEST },
    to: { path: `^src/(${above.join("|")})/` },
  };
});

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: "import-cycle",
      comment: "modules that import each other, directly or round a circle, cannot be understood or tested alone",
      severity: "error",
      from: {},
      to: { circular: true },
    },
    ...upwardImports,
    {
      name: "react-below-the-ui",
      comment: "only ui/ renders: the engine and everything under it stay free of React",
      severity: "error",
      from: { path: `^src/(${LAYERS.slice(0, -1).join("|")})/` },
      to: { path: "^node_modules/(react|react-dom|react-router|lucide-react|globe\\.gl)/" },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    // Type-only imports tie layers together as much as any other.
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    enhancedResolveOptions: { exportsFields: ["exports"], conditionNames: ["import", "require", "node", "default"] },
  },
};
