import os


def mean(xs):
    if not xs:
        raise ValueError(os.strerror(22))
    return sum(xs) / len(xs)
