#!/usr/bin/env bash
# The npm package as a user gets it: the WebAssembly build (the emscripten preset), its tarball
# from `npm pack` installed offline into a fresh project, and the package's tests run there with
# node --test against pcxhost's pixels (the release build's); the Jimp plugin against Jimp from
# the npm registry; the viewer in Debian's Chromium, headless, driven by playwright-core.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
need_packages emscripten chromium nodejs python3-pil python3-pytest imagemagick graphicsmagick netpbm
# Debian's npm, unless the installed nodejs brings its own (NodeSource's does).
command -v npm >/dev/null || need_packages npm

root=$(pwd)
build=build/emscripten
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$SECONDS

# emscripten's JavaScript tools find Debian's acorn there.
export NODE_PATH=/usr/share/nodejs
cmake --preset emscripten >/dev/null
cmake --build --preset emscripten -j "$(nproc)"
gzipped=$(gzip -9c $build/js/pcxread.wasm | wc -c)
echo "wasm: built after $((SECONDS - start)) s: pcxread.wasm $(stat -c %s $build/js/pcxread.wasm) bytes," \
     "$gzipped gzipped"
# What a web page downloads: well under 100 KB, unless something large got linked in.
if [ "$gzipped" -ge 102400 ]; then
    echo "pcxread.wasm is $gzipped bytes gzipped, more than 100 KiB" >&2
    exit 1
fi
unset NODE_PATH

/usr/bin/python3 js/test/make_files.py "$work/files"

# The tarball, installed with no registry at all: the package has no dependencies.
(cd "$build/js/package" && npm pack --silent --pack-destination "$work" >/dev/null)
tarball=$(ls "$work"/pcxfilter-*.tgz)
mkdir "$work/project"
cd "$work/project"
npm init -y >/dev/null
npm install --offline --no-audit --no-fund "$tarball" >/dev/null
# The peers the tests drive, from the registry, kept in the build tree's npm cache.
npm install --prefer-offline --no-audit --no-fund --cache "$root/$build/npm-cache" \
    jimp@1.6.1 @jimp/core@1.6.1 playwright-core@1.66.1 typescript@5.6 >/dev/null
echo "wasm: installed $(basename "$tarball") and the test peers after $((SECONDS - start)) s"
cp "$root"/js/test/*.mjs "$root"/js/test/consumer.mts .

# The declarations: a TypeScript program written from them alone, type-checked strictly
# against the installed package and run.
cat >declarations.json <<'EOF'
{"compilerOptions": {"strict": true, "noEmit": true, "target": "es2022", "lib": ["es2022", "dom"],
                     "types": []},
 "files": ["node_modules/pcxfilter/dist/index.d.ts", "node_modules/pcxfilter/dist/jimp.d.ts"]}
EOF
npx --no-install tsc -p declarations.json
npx --no-install tsc --strict --target es2022 --module nodenext --moduleResolution nodenext \
    --skipLibCheck --outDir out consumer.mts
PCXFILTER_SAMPLES="$root/samples" node out/consumer.mjs >/dev/null
echo "wasm: the TypeScript consumer type-checks and runs"

PCXHOST="$root/build/release/bin/pcxhost" PCXFILTER_TEST_FILES="$work/files" \
PCXFILTER_SAMPLES="$root/samples" PCXFILTER_VIEWER="$root/$build/web/viewer.html" \
PCXFILTER_SCREENSHOT="$root/$build/web/viewer.png" \
    node --test --test-reporter=spec ./*.test.mjs
echo "wasm: tested after $((SECONDS - start)) s"
