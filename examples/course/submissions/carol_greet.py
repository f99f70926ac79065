name = input().strip()
if name == "":
    name = "stranger"
print("Hello, " + name + "!")
