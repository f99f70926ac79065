"""Courses of integers past 64 bits, shared by the tests and the benchmark:
a factorial exercise whose large expected values come from a reference
solution, and powers of ten up to one past the largest double. `{function}`
is left for a mode's line: empty per case, a `function` key for a chain."""

# In chain mode the generated cases call the specification's function.
FACTORIAL_SPEC = """
[meta]
name = "factorial"
file = "fact.py"
language = "python"
function = "fact"

[[cases]]
name = "small"
args = [5]
expect = 120
{function}

[[cases]]
name = "large"
[cases.parametrize]
count = 5
args = {{ n = "int(21, 30)" }}
oracle = {{ reference = "{reference}" }}
"""

# Each student's fact.py, by student id: right, one more past 64 bits, and a
# float past 64 bits.
FACTORIAL_STUDENTS = {
    "right": "import math\ndef fact(n):\n    return math.factorial(n)\n",
    "plus1": "import math\ndef fact(n):\n    return math.factorial(n) + (n > 20)\n",
    "float": "import math\ndef fact(n):\n    f = math.factorial(n)\n    return float(f) if n > 20 else f\n",
}


HUGE_SPEC = """
[meta]
name = "powers"
file = "powers.py"
language = "python"
function = "power"

[[cases]]
name = "before"
args = [1]
expect = 10
{function}

[[cases]]
name = "huge"
args = [400]
expect = 400
{function}

[[cases]]
name = "after"
args = [2]
expect = 100
{function}
"""
