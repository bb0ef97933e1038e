QWidget#Form1 { background: #eef1f5; }
