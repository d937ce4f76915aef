class Widget:
    def size(self):
        return 1
