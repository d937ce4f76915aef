x = 1
if x:
    y = (1,
         2)
else:
    y = [z for z in w]
