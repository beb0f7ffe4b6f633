#!/usr/bin/env bash
# The default export of every product in every printable format, saved as
# the user saves it (web/exports/savedExports.slicer.ts: one brelvo-cli
# session for the native builders, the page's save road and writers in one
# Vitest process), then: every 3MF read as Bambu Studio and OrcaSlicer load
# it (tests/support/slicer_project.mjs: a project of print objects whose
# every coloured part is a closed part of its own on the filament of its
# colour, its settings loading as the presets they name), loaded by
# PrusaSlicer (`--info`: it loads each part of such a project as an object
# of its own, so a 3MF is not sliced there) and read
# by lib3mf (brelvo-check-3mf: each mesh object closed and consistently
# oriented with its name, the package carrying its colours); every STL
# sliced by PrusaSlicer from the command line (two at a time). Needs the
# release build.
set -euo pipefail
cd "$(dirname "$0")/../.."
# It loads or slices some ninety files (about four and a half minutes on two
# cores, most of it slicing): run only when asked for with
# BRELVO_SLICER_EXPORTS=1.
if [ "${BRELVO_SLICER_EXPORTS:-0}" != 1 ]; then
  echo "slicer-exports: skipped (BRELVO_SLICER_EXPORTS=1 runs it)"
  exit 0
fi
root=$PWD
build="${BRELVO_BUILD_DIR:-$root/build/release}"
cli="$build/apps/brelvo-cli/brelvo-cli"
check="$build/tools/brelvo-check-3mf"
for tool in "$cli" "$check" /usr/bin/prusa-slicer; do
  [ -x "$tool" ] || { echo "slicer-exports: $tool is missing" >&2; exit 1; }
done
out="$root/build/slicer-exports"
rm -rf "$out"
mkdir -p "$out"
start=$(date +%s)

(cd web && BRELVO_EXPORTS_DIR="$out" BRELVO_CLI="$cli" npx --no-install vitest run --config exports/vitest.config.ts)
made=$(date +%s)

shopt -s nullglob
files=("$out"/*.stl "$out"/*.3mf)
[ "${#files[@]}" -ge 40 ] || { echo "slicer-exports: only ${#files[@]} files were made" >&2; exit 1; }

# One PrusaSlicer run a file: an STL sliced with quick settings on a bed
# that takes every product, a 3MF loaded (one block of facts per object it
# makes); a file PrusaSlicer cannot load or slice fails the hook with its log.
slice() {
  local file=$1 log="$1.slice.log"
  case "$file" in
    *.3mf)
      if HOME="$out/.home" timeout 300 prusa-slicer --info "$file" >"$log" 2>&1 && grep -q '^number_of_facets = [1-9]' "$log"; then
        echo "ok $(basename "$file") (PrusaSlicer loads $(grep -c '^number_of_facets' "$log") objects)"
      else
        echo "FAILED $(basename "$file"): $(grep -iE 'error|fail|invalid' "$log" | head -3)"
      fi
      ;;
    *)
      if HOME="$out/.home" timeout 300 prusa-slicer --export-gcode --bed-shape 0x0,400x0,400x400,0x400 \
        --max-print-height 300 --layer-height 0.3 --first-layer-height 0.3 --fill-density 5% --perimeters 1 \
        --output "$file.gcode" "$file" >"$log" 2>&1 && grep -q '^G1 ' "$file.gcode"; then
        rm -f "$file.gcode"
        echo "ok $(basename "$file")"
      else
        echo "FAILED $(basename "$file"): $(grep -iE 'error|fail|invalid' "$log" | head -3)"
      fi
      ;;
  esac
}
export -f slice
export out
mkdir -p "$out/.home"
printf '%s\0' "${files[@]}" | xargs -0 -n1 -P2 bash -c 'slice "$0"' >"$out/slices.txt"
sliced=$(date +%s)

# Bambu Studio and OrcaSlicer: every 3MF a project (a released 2.x version,
# every component found, its settings loading as the presets they name)
# whose parts are closed and outward, each coloured part on the filament of
# its colour; the objects and their parts' filaments are printed for the
# record.
node --input-type=module -e '
import fs from "node:fs";
import { colourMismatches, readSlicerProject } from "'"$root"'/tests/support/slicer_project.mjs";
const dir = process.argv[1];
for (const name of fs.readdirSync(dir).filter((n) => n.endsWith(".3mf")).sort()) {
  const problems = [];
  let shape = "";
  for (const slicer of ["bambu", "orca"]) {
    let project;
    try {
      project = readSlicerProject(fs.readFileSync(dir + "/" + name), { slicer });
    } catch (error) {
      problems.push(slicer + " refuses it: " + error.message);
      continue;
    }
    if (project.route !== "project") problems.push(slicer + " reads it as " + project.route);
    if (!/^BambuStudio-02\./.test(project.application)) problems.push("application " + project.application);
    problems.push(...project.warnings, ...project.settingsFaults, ...project.skipped.map((s) => "component " + s.component + " of " + s.object + " is missing"));
    for (const object of project.objects) {
      for (const part of object.parts) if (!part.closed || !(part.volume > 0)) problems.push("part " + part.name + " is not a closed outward solid");
    }
    problems.push(...colourMismatches(project));
    const shapes = project.objects.map((object) => object.parts.length + " parts on " + [...new Set(object.parts.map((part) => part.extruder))].join("/"));
    const runs = [];
    for (const one of shapes) {
      if (runs.length && runs[runs.length - 1][1] === one) runs[runs.length - 1][0]++;
      else runs.push([1, one]);
    }
    const now = runs.map(([count, one]) => (count > 1 ? count + " objects of " : "") + one).join(", ");
    if (shape && shape !== now) problems.push("OrcaSlicer loads " + now + ", Bambu Studio " + shape);
    shape = now;
  }
  const unique = [...new Set(problems)];
  console.log((unique.length ? "FAILED " : "ok ") + name + " (slicer rules: " + shape + ")" + (unique.length ? ": " + unique.slice(0, 3).join("; ") : ""));
}' "$out" >"$out/projects.txt"

# lib3mf: every mesh object closed and oriented, named; colours present.
: >"$out/lib3mf.txt"
for file in "$out"/*.3mf; do
  "$check" "$file" >"$file.json" || echo "FAILED $(basename "$file"): lib3mf cannot read it" >>"$out/lib3mf.txt"
done
node -e '
const fs = require("fs");
const dir = process.argv[1];
for (const name of fs.readdirSync(dir).filter((n) => n.endsWith(".3mf.json"))) {
  const summary = JSON.parse(fs.readFileSync(dir + "/" + name, "utf8"));
  const problems = [];
  if (summary.meshes.length === 0) problems.push("no mesh");
  for (const mesh of summary.meshes) {
    if (!mesh.manifold) problems.push(`mesh "${mesh.name}" is not closed`);
    if (!mesh.name) problems.push("a mesh without a name");
  }
  if (summary.colours.length === 0) problems.push("no colours");
  console.log((problems.length ? "FAILED " : "ok ") + name.replace(/\.json$/, "") + (problems.length ? ": " + problems.join("; ") : ""));
  // The STL of the same build: the same triangles, reported (not failed)
  // while the builders still emit slivers that the 3MF welding drops.
  const stl = dir + "/" + name.replace(/\.3mf\.json$/, ".stl");
  if (fs.existsSync(stl)) {
    const inStl = fs.readFileSync(stl).readUInt32LE(80);
    const in3mf = summary.meshes.reduce((sum, mesh) => sum + mesh.triangles, 0);
    if (inStl !== in3mf) console.error(`note ${name.replace(/\.json$/, "")}: ${in3mf} triangles, its STL ${inStl}`);
  }
}' "$out" >>"$out/lib3mf.txt"
done_at=$(date +%s)

cat "$out/slices.txt" "$out/projects.txt" "$out/lib3mf.txt" | sort
echo "slicer-exports: made in $((made - start)) s, loaded and sliced in $((sliced - made)) s, read in $((done_at - sliced)) s"
passed=$(cat "$out/slices.txt" "$out/projects.txt" "$out/lib3mf.txt" | grep -c '^ok ' || true)
failed=$(cat "$out/slices.txt" "$out/projects.txt" "$out/lib3mf.txt" | grep -c '^FAILED ' || true)
echo "slicer-exports: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
