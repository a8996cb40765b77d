import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The JetBrains Mono vietnamese woff2 files are tiny and travel inside the
// style sheet; every other font stays a file of its own, even one sitting
// exactly at the default size limit.
function inlineAsset(filePath: string): boolean | undefined {
  if (/jetbrains-mono-vietnamese-\d+-normal\.woff2$/.test(filePath))
    return true;
  if (/\.woff2?$/.test(filePath)) return false;
  return undefined;
}

export default defineConfig({
  plugins: [react()],
  publicDir: false,
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    assetsInlineLimit: inlineAsset,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./test-setup.ts"],
  },
});
