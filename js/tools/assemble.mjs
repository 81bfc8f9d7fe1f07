// Puts the npm package together from the built pcxread.wasm and js/src, and the one-file viewer
// from web/viewer.html with the package inlined, so that it opens from disk with no request.
// Usage: node assemble.mjs WASM VERSION SOURCE_DIR ROOT_DIR PACKAGE_DIR VIEWER_OUT
import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [wasmPath, version, sourceDir, rootDir, packageDir, viewerOut] = process.argv.slice(2);
if (viewerOut === undefined) {
  console.error("usage: assemble.mjs WASM VERSION SOURCE_DIR ROOT_DIR PACKAGE_DIR VIEWER_OUT");
  process.exit(2);
}

const wasm = readFileSync(wasmPath);
const binaryModule =
  "// pcxread.wasm, made by the build (js/CMakeLists.txt): base64, so that the package needs no\n" +
  "// fetch, no file system and no bundler rule to find it.\n" +
  `export const wasmBase64 = "${wasm.toString("base64")}";\n`;

rmSync(packageDir, { recursive: true, force: true });
mkdirSync(join(packageDir, "dist"), { recursive: true });
const src = join(sourceDir, "src");
for (const name of readdirSync(src)) copyFileSync(join(src, name), join(packageDir, "dist", name));
writeFileSync(join(packageDir, "dist", "wasm-binary.js"), binaryModule);
const manifest = JSON.parse(readFileSync(join(sourceDir, "package.json"), "utf8"));
manifest.version = version;
writeFileSync(join(packageDir, "package.json"), JSON.stringify(manifest, null, 2) + "\n");
copyFileSync(join(sourceDir, "README.md"), join(packageDir, "README.md"));
copyFileSync(join(rootDir, "LICENSE"), join(packageDir, "LICENSE"));

// The viewer's script: the package's modules in their import order as one classic script that
// sets globalThis.pcxfilter, since a page opened from file:// may load no module file.
const order = ["wasm-binary.js", "instance.js", "index.js"];
let bundle = "";
for (const name of order) {
  const text = name === "wasm-binary.js" ? binaryModule : readFileSync(join(src, name), "utf8");
  bundle += text.replace(/^import .* from "\.\/[\w-]+\.js";$/gm, "").replace(/^export /gm, "") + "\n";
}
if (bundle.includes("</script")) {
  console.error("the package's code holds </script, which would end the viewer's script early");
  process.exit(1);
}
const exported = ["open", "identify", "libraryVersion", "PcxError"];
const script = `(() => {\n${bundle}\nglobalThis.pcxfilter = { ${exported.join(", ")} };\n})();`;
const marker = /<script id="pcxfilter-package">[^]*?<\/script>/;
const viewer = readFileSync(join(rootDir, "web", "viewer.html"), "utf8");
if (!marker.test(viewer)) {
  console.error("web/viewer.html has no <script id=\"pcxfilter-package\"> to fill");
  process.exit(1);
}
// A function as the replacement: the script's own "$&" and "$1" stay as they are.
const built = viewer.replace(marker, () => `<script id="pcxfilter-package">\n${script}\n</script>`);
writeFileSync(viewerOut, built);
writeFileSync(join(packageDir, "viewer.html"), built);
