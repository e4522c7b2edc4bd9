#!/usr/bin/env python3
"""Grabs a frame from the first camera and shows it with its histograms
(combined, blue, green, red), as a figure when matplotlib is installed.

    grab_and_plot.py [--config PATH] [--out FILE.png] [--no-show]

Without matplotlib it prints the frame's facts and its histograms' ends.
"""
import argparse
import io
import sys

import lumenvista


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--config", help="configuration path (default: ~/.config/lumenvista/camera)")
    parser.add_argument("--out", help="write the figure to this PNG file")
    parser.add_argument("--no-show", action="store_true", help="do not open a window")
    args = parser.parse_args()

    with lumenvista.Camera(config=args.config) as cam:
        frame = cam.grab(timeout=2.0)
        image = cam.decode(frame)
        info = frame.info
        print("%s: frame %d (%s, %dx%d), %d lost before it" %
              (cam.name, info.sequence, info.format, frame.width, frame.height, info.dropped))

    try:
        import matplotlib
        if args.no_show:
            matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        for label, low, high in zip(("all", "blue", "green", "red"), image.lowest, image.highest):
            print("%-5s levels %3d..%3d" % (label, low, high))
        return 0

    figure, (picture, plot) = plt.subplots(1, 2, figsize=(12, 4),
                                           gridspec_kw={"width_ratios": [16, 9]})
    picture.imshow(image.rgb())
    picture.set_title("frame %d" % info.sequence)
    picture.axis("off")
    for counts, colour, label in zip(image.histograms, ("black", "blue", "green", "red"),
                                     ("all", "blue", "green", "red")):
        plot.plot(counts, color=colour, label=label, linewidth=1)
    plot.set_xlim(0, 255)
    plot.set_xlabel("level")
    plot.legend()
    figure.tight_layout()
    if args.out:
        figure.savefig(args.out, dpi=80)
        print("wrote %s" % args.out)
    elif args.no_show:
        drawn = io.BytesIO()
        figure.savefig(drawn, format="png", dpi=80)
        print("figure drawn (%d bytes of PNG)" % len(drawn.getvalue()))
    if not args.no_show:
        plt.show()
    return 0


if __name__ == "__main__":
    sys.exit(main())
