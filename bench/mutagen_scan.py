#!/usr/bin/python3
# library_bench's yardstick: the title, artist and length of every MP3+G song under a folder, read
# with mutagen and sorted by title, as a listing of My Songs gathers them. Prints the seconds the
# scan took (the interpreter's start not counted) and the number of songs.
import os
import sys
import time

from mutagen.mp3 import MP3


def scan(root):
    rows = []
    for folder, _, files in os.walk(root):
        names = {f.lower() for f in files}
        for f in files:
            if not f.lower().endswith('.mp3') or f[:-4].lower() + '.cdg' not in names:
                continue
            path = os.path.join(folder, f)
            try:
                song = MP3(path)
            except Exception:
                continue
            tags = song.tags or {}
            title = str(tags['TIT2']) if 'TIT2' in tags else ''
            artist = str(tags['TPE1']) if 'TPE1' in tags else ''
            seconds = int(song.info.length + 0.5)
            rows.append(('%02d:%02d' % (seconds // 60, seconds % 60), title, artist, path))
    rows.sort(key=lambda r: r[1].lower())
    return rows


start = time.perf_counter()
found = scan(sys.argv[1])
print('%.4f %d' % (time.perf_counter() - start, len(found)))
