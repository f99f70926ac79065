from math import gcd as _gcd


def gcd(a, b):
    return _gcd(a, b)
