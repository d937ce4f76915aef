class A:    x = 1def g():
    y = (1,  2)# cz = f"{a