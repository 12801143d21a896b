@ECHO OFF
:LOOP
ECHO again > F
IF EXIST F GOTO loop
GOTO nowhere
