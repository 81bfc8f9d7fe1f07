"""Decoding from two threads at once: separate documents (the library runs without the GIL
then) and one document shared, whose lock keeps its reader to one call at a time."""
import threading

from PIL import Image

import pcxfilter
import pcxfilter.pillow

pcxfilter.pillow.register()
ROUNDS = 3


def every_page(path):
    """Through a path (no Python runs during a decode) and through a file object (whose
    callbacks take the GIL for each read)."""
    with open(path, "rb") as file:
        through_file = [page.to_bytes("rgba8") for page in pcxfilter.open(file)]
    return through_file + [page.to_bytes("rgb8") for page in pcxfilter.open(path)]


def every_frame(path):
    frames = []
    with Image.open(path) as im:
        for index in range(im.n_frames):
            im.seek(index)
            frames.append(im.convert("RGBA").tobytes())
    return frames


def run_side_by_side(work, items):
    """work(item) for every item, ROUNDS times, in two threads at once: [results of each]."""
    results = [[], []]
    failures = []
    start = threading.Barrier(2)

    def worker(slot):
        try:
            start.wait()
            for _ in range(ROUNDS):
                results[slot].append([work(item) for item in items])
        except BaseException as failure:        # reported by the main thread
            failures.append(failure)

    threads = [threading.Thread(target=worker, args=(slot,)) for slot in (0, 1)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures, failures
    return results


def test_two_threads_give_the_same_pages(references):
    paths = [reference.path for reference in references]
    alone = [every_page(path) for path in paths]
    for rounds in run_side_by_side(every_page, paths):
        assert all(result == alone for result in rounds)


def test_two_threads_through_pillow(references):
    paths = [reference.path for reference in references]
    alone = [every_frame(path) for path in paths]
    for rounds in run_side_by_side(every_frame, paths):
        assert all(result == alone for result in rounds)


def test_one_document_shared_by_two_threads(references):
    reference = next(r for r in references if r.path.name == "three-pages.dcx")
    document = pcxfilter.open(reference.path)
    alone = [page.to_bytes("indexed8") for page in document]
    pages = list(document) * 20
    for rounds in run_side_by_side(lambda page: page.to_bytes("indexed8"), pages):
        assert all(result == alone * 20 for result in rounds)
