x = 1  # í € lone
y: "List[ÿ]" = []  # type: þ
)))
z = [
# c
]

w = 1
\
