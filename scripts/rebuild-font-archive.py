#!/usr/bin/python3
"""Rebuilds the embedded font archive from Debian's fonts-noto-cjk package.

Face 0 of NotoSansCJK-Regular.ttc is Noto Sans CJK JP Regular. It is extracted
to NotoSansCJKjp-Regular.otf, stored in a deflate zip archive with a fixed
time stamp (so the archive is reproducible), and the archive is split into
four parts: three of exactly 3379200 bytes and the remainder.

Needs the Debian packages fonts-noto-cjk and python3-fonttools (build time only).
"""
import io
import pathlib
import sys
import zipfile

from fontTools.ttLib import TTCollection

COLLECTION = pathlib.Path("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")
ENTRY_NAME = "NotoSansCJKjp-Regular.otf"
PART_SIZE = 3379200
TIMESTAMP = (2022, 2, 2, 20, 42, 0)


def main() -> int:
    out_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else \
        pathlib.Path(__file__).resolve().parent.parent / "resources" / "font"
    out_dir.mkdir(parents=True, exist_ok=True)

    face = TTCollection(str(COLLECTION)).fonts[0]
    font_bytes = io.BytesIO()
    face.save(font_bytes)

    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w") as zf:
        info = zipfile.ZipInfo(ENTRY_NAME, date_time=TIMESTAMP)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o644 << 16
        zf.writestr(info, font_bytes.getvalue(), compresslevel=9)
    data = archive.getvalue()

    parts = [data[i * PART_SIZE:(i + 1) * PART_SIZE] for i in range(3)] + [data[3 * PART_SIZE:]]
    for index, part in enumerate(parts, start=1):
        (out_dir / f"NotoSansCJKjp-Regular.zip.{index:03d}").write_bytes(part)
    print(f"font {len(font_bytes.getvalue())} bytes, archive {len(data)} bytes, "
          f"parts {[len(p) for p in parts]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
