#!/usr/bin/python3
"""Fetches the fonts of a font list (the "fonts-characters" pack's, or the
template runtime's own) into a folder that is never committed, each with
its licence text:

    fetch_fonts.py <list.tsv> <fonts folder>

Each line of the list: member name, npm package, version, style, licence
(OFL-1.1 or Apache-2.0), SHA-256 of the member file. A member whose file
already has its listed digest, and whose licence text is there, is kept;
only the packages of the other members are fetched (with `npm pack`, which
runs nothing from them).

- An @expo-google-fonts package holds TTF files: the style (for example
  "400Regular") names the style folder, or the "<Family>_<style>.ttf" file
  of the older flat layout. The licence is the package's LICENSE_FONT; an
  older package without one must declare the listed licence in the font's
  own name table, and the text shipped is the font's copyright notice and
  the licence text kept beside the list.
- A @fontsource package holds WOFF2 files, one per Unicode subset: the
  style is the weight, and the member is the latin, latin-ext and
  vietnamese subsets that the package carries, merged into one TTF. The
  merge must map every character of every subset to the same outline and
  advance, and with a Vietnamese subset it must cover every Vietnamese
  letter. The licence is the package's LICENSE.

Every licence text must name the listed licence and every member must
have its listed digest; anything else stops the run with the member named.
"""
import hashlib
import io
import os
import subprocess
import sys
import tarfile
import tempfile
import unicodedata
from concurrent.futures import ProcessPoolExecutor
from dataclasses import dataclass
from pathlib import Path

EXPO = "@expo-google-fonts/"
FONTSOURCE = "@fontsource/"
SUBSETS = ("latin", "latin-ext", "vietnamese")
# Words a licence text must hold to be the listed licence.
LICENCE_WORDS = {
    "OFL-1.1": ("SIL Open Font License", "Version 1.1"),
    "Apache-2.0": ("Apache License", "Version 2.0"),
}
HERE = Path(__file__).resolve().parent
# The on-curve bit alone of a glyph's point flags.
ON_CURVE = bytes(flag & 1 for flag in range(256))


class Failure(Exception):
    pass


@dataclass
class Member:
    name: str
    package: str
    version: str
    style: str
    licence: str
    sha256: str

    @property
    def spec(self):
        return f"{self.package}@{self.version}"


def read_list(path):
    members = []
    for number, line in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 6:
            raise Failure(f"{path}:{number}: expected 6 fields, found {len(fields)}")
        member = Member(*fields)
        if member.licence not in LICENCE_WORDS:
            raise Failure(f"{member.name}: licence {member.licence} is not admitted")
        if not member.package.startswith((EXPO, FONTSOURCE)):
            raise Failure(f"{member.name}: {member.package} is neither {EXPO} nor {FONTSOURCE}")
        members.append(member)
    return members


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def names_licence(text, licence):
    lowered = text.lower()
    return all(word.lower() in lowered for word in LICENCE_WORDS[licence])


def licence_path(folder, member):
    return folder / "licenses" / (member.name + ".txt")


def is_current(folder, member):
    font, licence = folder / member.name, licence_path(folder, member)
    try:
        return (sha256(font.read_bytes()) == member.sha256
                and names_licence(licence.read_text(encoding="utf-8"), member.licence))
    except (OSError, UnicodeDecodeError):
        return False


def write_atomically(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    partial = path.with_name(path.name + ".part")
    partial.write_bytes(data)
    os.replace(partial, path)


def tarball_name(spec_package, version):
    return spec_package.lstrip("@").replace("/", "-") + f"-{version}.tgz"


def fetch_packages(specs, destination, lanes):
    """`npm pack` of every spec into `destination`, in a few lanes at once."""
    chunks = [specs[i::lanes] for i in range(lanes) if specs[i::lanes]]
    runs = [subprocess.Popen(["npm", "pack", "--silent", "--loglevel=error", "--pack-destination",
                              str(destination), *chunk], stdout=subprocess.DEVNULL)
            for chunk in chunks]
    if any(run.wait() != 0 for run in runs):
        raise Failure("npm pack failed (see above)")


def package_file(archive, name):
    try:
        return archive.extractfile("package/" + name).read()
    except (KeyError, AttributeError):
        return None


# --- @expo-google-fonts -----------------------------------------------------

def expo_font(archive, member):
    inside = [n for n in archive.getnames()
              if n.endswith(".ttf") and (n.startswith(f"package/{member.style}/")
                                         or n.endswith(f"_{member.style}.ttf") and n.count("/") == 1)]
    if len(inside) != 1:
        raise Failure(f"{member.spec} has no single TTF of style {member.style}")
    return archive.extractfile(inside[0]).read()


def declared_licence_text(font_bytes, member):
    """The font's copyright notice and the kept licence text, when the font's
    own name table declares the listed licence."""
    from fontTools.ttLib import TTFont
    names = TTFont(io.BytesIO(font_bytes))["name"]
    declared = names.getDebugName(13) or ""
    copyright_notice = names.getDebugName(0) or ""
    kept = HERE / (member.licence + ".txt")
    if not names_licence(declared, member.licence) or not copyright_notice or not kept.exists():
        raise Failure(f"{member.spec} carries no licence text and its font does not declare "
                      f"{member.licence}")
    return copyright_notice + "\n\n" + kept.read_text(encoding="utf-8")


def expo_member(archive, member):
    font = expo_font(archive, member)
    licence = package_file(archive, "LICENSE_FONT")
    text = licence.decode("utf-8") if licence else declared_licence_text(font, member)
    return font, text


# --- @fontsource --------------------------------------------------------------

def vietnamese_letters():
    letters = set("abcdefghijklmnopqrstuvwxyzđ")
    for vowel in "aăâeêioôơuưy":
        for mark in ("\u0300", "\u0301", "\u0309", "\u0303", "\u0323"):
            letters.add(unicodedata.normalize("NFC", vowel + mark))
    letters |= {letter.upper() for letter in letters}
    return {ord(letter) for letter in letters}


def glyph_drawings(font):
    """Per mapped character: its metrics and its points with components
    resolved, so that fonts whose glyph names differ compare alike."""
    if "glyf" not in font:
        raise Failure("a subset without TrueType outlines")
    glyf, metrics = font["glyf"], font["hmtx"]
    drawings = {}
    for code, name in font.getBestCmap().items():
        glyph = glyf[name]
        coordinates, ends, flags = glyph.getCoordinates(glyf)
        on_curve = bytes(flags).translate(ON_CURVE)
        drawings[code] = (metrics[name], getattr(glyph, "xMin", 0), coordinates.array.tobytes(),
                          tuple(ends), on_curve)
    return drawings


def merge_subsets(label, subsets):
    """The WOFF2 subsets (name, bytes) merged into one TTF, checked."""
    from fontTools.merge import Merger
    from fontTools.ttLib import TTFont
    parts, expected = [], {}
    for _, data in subsets:
        # Dates and glyph boxes are kept as the subsets have them: the same
        # subsets always give the same bytes, and a box recomputed from the
        # control points would move glyphs against their side bearings.
        font = TTFont(io.BytesIO(data), recalcTimestamp=False, recalcBBoxes=False)
        font.flavor = None
        plain = io.BytesIO()
        font.save(plain)
        parts.append(plain)
        for code, drawing in glyph_drawings(font).items():
            expected.setdefault(code, drawing)
    first = TTFont(io.BytesIO(parts[0].getvalue()))
    for part in parts:
        part.seek(0)
    merged = Merger().merge(parts)
    merged.recalcTimestamp = False
    merged.recalcBBoxes = False
    merged["head"].created = first["head"].created
    merged["head"].modified = first["head"].modified
    output = io.BytesIO()
    merged.save(output)
    check = TTFont(io.BytesIO(output.getvalue()))
    drawings = glyph_drawings(check)
    wrong = sorted(code for code, drawing in expected.items() if drawings.get(code) != drawing)
    if wrong:
        shown = " ".join(f"U+{code:04X}" for code in wrong[:12])
        raise Failure(f"{label}: the merged font lost or changed {len(wrong)} characters: {shown}")
    if any(name == "vietnamese" for name, _ in subsets):
        missing = sorted(vietnamese_letters() - set(drawings))
        if missing:
            raise Failure(f"{label}: the merged font lacks the Vietnamese letters "
                          + "".join(chr(code) for code in missing))
    return output.getvalue()


def fontsource_subsets(archive, member):
    family = member.package[len(FONTSOURCE):]
    subsets = []
    for subset in SUBSETS:
        data = package_file(archive, f"files/{family}-{subset}-{member.style}-normal.woff2")
        if data is not None:
            subsets.append((subset, data))
    if not subsets or subsets[0][0] != "latin":
        raise Failure(f"{member.spec} has no latin subset of weight {member.style}")
    return subsets


def fontsource_licence(archive, member):
    licence = package_file(archive, "LICENSE")
    if licence is None:
        raise Failure(f"{member.spec} carries no LICENSE")
    return licence.decode("utf-8")


# --- the run ------------------------------------------------------------------

def store(folder, member, font, text):
    if not names_licence(text, member.licence):
        raise Failure(f"{member.spec} does not carry the {member.licence} licence")
    if sha256(font) != member.sha256:
        hint = " (merged by Debian's python3-fonttools)" if member.package.startswith(FONTSOURCE) else ""
        raise Failure(f"{member.name} from {member.spec} does not match its listed SHA-256{hint}")
    write_atomically(licence_path(folder, member), text.encode("utf-8"))
    write_atomically(folder / member.name, font)


def run(list_path, folder):
    members = read_list(list_path)
    folder.mkdir(parents=True, exist_ok=True)
    wanted = [member for member in members if not is_current(folder, member)]
    if not wanted:
        return
    jobs = max(1, int(os.environ.get("BRELVO_JOBS") or os.cpu_count() or 1))
    specs = sorted({member.spec for member in wanted})
    print(f"{Path(list_path).stem}: fetching {len(specs)} packages for {len(wanted)} fonts", flush=True)
    with tempfile.TemporaryDirectory() as work:
        fetch_packages(specs, work, min(4, len(specs)))
        archives = {}
        for member in wanted:
            if member.spec not in archives:
                path = Path(work) / tarball_name(member.package, member.version)
                archives[member.spec] = tarfile.open(path, "r:gz")
        merges = []
        with ProcessPoolExecutor(max_workers=jobs) as pool:
            for member in wanted:
                archive = archives[member.spec]
                if member.package.startswith(EXPO):
                    store(folder, member, *expo_member(archive, member))
                else:
                    subsets = fontsource_subsets(archive, member)
                    merges.append((member, fontsource_licence(archive, member),
                                   pool.submit(merge_subsets, member.name, subsets)))
            for member, text, merge in merges:
                store(folder, member, merge.result(), text)
        for archive in archives.values():
            archive.close()


def main(argv):
    if len(argv) != 3:
        print("usage: fetch_fonts.py <list.tsv> <fonts folder>", file=sys.stderr)
        return 2
    try:
        run(argv[1], Path(argv[2]))
    except Failure as failure:
        print(f"{Path(argv[1]).stem}: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
