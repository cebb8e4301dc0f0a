<!DOCTYPE html>
<html>
<head>
<title>工具箱</title>
<style>
body { font-family: sans-serif; margin: 24px; color: #222; background: #fff; }
h1 { font-size: 18px; font-weight: normal; text-align: center; }
#biaoge { list-style: none; padding: 0; display: inline-block; text-align: left; }
#biaoge li { margin: 10px 16px; }
#biaoge a { text-decoration: none; color: #1a4f8b; font-size: 15px; }
#biaoge a:hover { text-decoration: underline; }
#biaoge img { vertical-align: middle; margin-right: 8px; }
</style>
</head>
<body>
<h1>工具箱</h1>
