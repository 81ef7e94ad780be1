"""Reading the binary PPM pictures the image checks convert captures to."""


def read_ppm(path):
    """(width, height, RGB bytes) of a binary PPM file."""
    data = open(path, 'rb').read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b'#':
            at = data.index(b'\n', at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    return int(fields[1]), int(fields[2]), data[at + 1:]


def read_pair(first, second, size):
    """(width, height, first RGB, second RGB) of two PPM files of `size`."""
    w, h, a = read_ppm(first)
    rw, rh, b = read_ppm(second)
    assert (w, h) == (rw, rh) == size, (w, h, rw, rh)
    return w, h, a, b
