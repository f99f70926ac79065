def gcd(a, b):
    """Greatest common divisor, by Euclid's algorithm."""
    while b:
        a, b = b, a % b
    return a
