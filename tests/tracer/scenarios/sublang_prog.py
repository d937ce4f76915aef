import minilang

env = minilang.run()
done = env["c"]
