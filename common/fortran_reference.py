# Writes fortran_reference.inc: gfortran's own output and input values for the fixed-column table tests.
# Run from common/: python3 fortran_reference.py > fortran_reference.inc (needs gfortran).
# kind, descriptor, value
import os, subprocess, sys, tempfile
tmp = tempfile.mkdtemp()
src_path = os.path.join(tmp, "ref.f90")
exe_path = os.path.join(tmp, "ref")
cases = []
def add(kind, desc, vals):
    for v in vals: cases.append((kind, desc, v))
R = ["1234.5","0.05","0.15","0.25","0.125","-0.125","2.5","-2.5","0.0","-0.0","-0.001","0.001","1.0","-1.0","99999.99","123456789.0","1e-5","0.5","9.995","9.9949","-9.995","0.95","3.14159265","1e10","-1e10","1e30","1e-30","1e100","1e-100","1e300","0.1","0.0999","0.09996","999.5","999.4","1000.0"]
for d in ["F10.2","F5.1","F4.2","F3.2","F5.2","F8.0","F3.0","F10.5","F12.3","F6.3"]:
    add(8,d,R)
for d in ["E16.8","E10.4","E9.4","E12.4","E15.6E3","E12.4E1","E11.3E4","1PE15.6","1PE10.3","2PE12.4","-1PE12.4","0PE12.4","D16.8"]:
    add(8,d,R)
for d in ["G10.3","G12.5","G14.6","1PG12.5","1PG14.6","G8.2","G15.6E3","G10.3E2","2PG12.5","G14.7"]:
    add(8,d,R)
add(4,"F10.4",["0.1","1.1","3.3","1e-4","123.456"])
add(4,"E16.8",["0.1","1.1","3.3","1e-4","123.456","1e38","1e-38"])
add(4,"E20.12",["0.1","3.3"])
add(4,"G12.5",["0.1","1.1","3.3","1e-4","123.456","99999.5"])
add(4,"1PG12.5",["0.1","1.1","3.3","1e-4","123.456","99999.5","123456.0"])
add(4,"1PE15.6",["0.1","1.1","-3.3","1e-4","123.456"])
add(4,"1PF10.3",["0.1","1.1","-3.3"])
add(4,"-1PF10.3",["0.1","1.1","-3.3"])
add(4,"2PF10.3",["0.1","1.1","-3.3"])
I = ["0","1","-1","123","-123","99","-99","100","2147483647","-2147483647","12345"]
for d in ["I2","I3","I5","I5.3","I5.0","I1","I10","I4.4","I6.5"]:
    add(0,d,I)
# Random values over many magnitudes (fixed seed), for both kinds.
import random
rng = random.Random(7)
rdescs = ["F10.2","F12.5","F8.3","E14.6","E12.4E3","1PE13.5","G12.5","G14.7","1PG12.5","1PG14.6","G10.3","F6.1","E10.3","2PE14.5","G15.6E3"]
for _ in range(600):
    m = rng.random() * 10
    if rng.random() < 0.3: m = round(m, rng.randint(0, 4))
    v = m * 10 ** rng.randint(-12, 12) * rng.choice([1, -1])
    cases.append((rng.choice([4, 8]), rng.choice(rdescs), repr(v)))
src = ["program ref", "implicit none", "real(8) :: d", "real(4) :: s", "integer :: i", "integer :: ios", "character(len=40) :: buf"]
for k,desc,v in cases:
    if k==8: src += [("d = %s" % v.replace("e","d")) if "e" in v else ("d = %sd0"%v), "write(*,\"('[',%s,']')\") d" % desc]
    elif k==4: src += ["s = %s" % v, "write(*,\"('[',%s,']')\") s" % desc]
    else: src += ["i = %s" % v, "write(*,\"('[',%s,']')\") i" % desc]
reads = []
def addr(kind, desc, strs):
    for s in strs: reads.append((kind, desc, s))
addr(4,"F10.2",["  12345","1.5","  1.5E+02","1.5+02","1.5-02","1 2 3","   ","","-12","+.5","abc","1.5E","12345E1","1.2.3","1.5d2","-0","  -  1.5","0.1","3.3","12345678","    -1.5e-3","1.5 E 2"])
addr(8,"F10.2",["0.1","  12345","3.3","1.5-02","123456789"])
addr(4,"F8.0",["12","0.1","  7.25  "])
addr(4,"F10.5",["123","-123"])
addr(4,"E10.3",["1234","1.5E2"," 2.5E-1"])
longs = ["123456789012345678901234","0.1000000000000000055511151231257827","3.4028235E38","1.17549435E-38","1.4E-45","16777217","16777219","9007199254740993","0.30000000000000004","1E22","1E23","123456E-30","7.0E-46"]
addr(4,"F40.0",longs)
addr(8,"F40.0",longs)
def rfield():
    t = rng.choice(["", "", "+", "-"])
    digs = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 9)))
    if rng.random() < 0.6:
        p = rng.randint(0, len(digs)); digs = digs[:p] + "." + digs[p:]
    t += digs
    r = rng.random()
    if r < 0.2: t += "E" + rng.choice(["", "+", "-"]) + str(rng.randint(0, 40))
    elif r < 0.3: t += rng.choice("+-") + str(rng.randint(0, 40))
    elif r < 0.35: t += "D" + str(rng.randint(0, 9))
    t = list(t)
    for _ in range(rng.randint(0, 2)): t.insert(rng.randint(0, len(t)), " ")
    return "".join(t)[:12]
for _ in range(400):
    k = rng.choice([4, 8, 0])
    addr(k, "I12" if k == 0 else rng.choice(["F12.3","F12.0","E12.2","F12.5"]), [rfield()])
addr(0,"I5",["  123","1 2","   ","-12","+7","12.5","abc","99999","- 5","1-2"])
addr(0,"I12",["2147483648","-2147483648","2147483647"])
pass
for k,desc,s in reads:
    src += ["buf = '%s'" % s]
    var = {4:"s",8:"d",0:"i"}[k]
    src += ["read(buf,'(%s)',iostat=ios) %s" % (desc,var)]
    if k==0: src += ["if (ios /= 0) then", "write(*,'(A)') 'ERR'", "else", "write(*,'(I12)') i", "end if"]
    elif k==4: src += ["if (ios /= 0) then", "write(*,'(A)') 'ERR'", "else", "write(*,'(ES26.17E3)') real(s,8)", "end if"]
    else: src += ["if (ios /= 0) then", "write(*,'(A)') 'ERR'", "else", "write(*,'(ES26.17E3)') d", "end if"]
src += ["end program"]
open(src_path,"w").write("\n".join(src)+"\n")
subprocess.check_call(["gfortran","-ffree-line-length-none","-o",exe_path,src_path])
out = subprocess.check_output([exe_path]).decode().split("\n")
rows=[]
for (k,desc,v),line in zip(cases,out):
    assert line.startswith("[") and line.endswith("]"), line
    res=line[1:-1]
    if k==8: val = v if ("." in v or "e" in v) else v+".0"
    elif k==4: val = (v if ("." in v or "e" in v) else v+".0")+"f"
    else: val=v
    typ={8:"D",4:"S",0:"I"}[k]
    rows.append('    {%s, "%s", %s, "%s"},' % (typ, desc, val, res))
rrows=[]
for (k,desc,s),line in zip(reads,out[len(cases):]):
    line=line.strip()
    ok = "false" if line=="ERR" else "true"
    val = "0" if line=="ERR" else line.replace("E","e")
    typ={8:"D",4:"S",0:"I"}[k]
    rrows.append('    {%s, "%s", "%s", %s, %s},' % (typ, desc, s, ok, val))
print("// gfortran reference cases for fortran_test.cpp, written by fortran_reference.py.")
print("// Write cases: kind, descriptor, value, gfortran's output.")
print("const WriteCase kWriteCases[] = {")
print("\n".join(rows))
print("};")
print("// Read cases: kind, descriptor, field, accepted, gfortran's value.")
print("const ReadCase kReadCases[] = {")
print("\n".join(rrows))
print("};")
