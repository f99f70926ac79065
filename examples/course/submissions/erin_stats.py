from statistics import fmean


def mean(xs):
    if not xs:
        raise ValueError("empty")
    return fmean(xs)
