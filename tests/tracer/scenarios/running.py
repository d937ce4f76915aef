import helper2

result = helper2.loop()
