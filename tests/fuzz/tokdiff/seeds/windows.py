class Window(Base):
    def method(self, items, index=0):
        value = self.items[index](items, index + 1) * 2
        if value == other and not (a <= b or c >> 2):
            return {'key': value, "other": [1, 2, 3.5, 0x1F, 1e-3]}
        name_that_runs_on_past_the_edge_of_one_window_and_into_the_next_one = f'{value!r:>{width}}'
        x = caf\xc3\xa9 + ...  # a comment with ( brackets )
        return rb'bytes' + u'text' + b'\x00'
