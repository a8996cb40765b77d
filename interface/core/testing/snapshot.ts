import type {
  Candidate,
  JobBoard,
  JobNeed,
  Position,
  Snapshot,
} from "../contract";

// Each snapshot made is newer than those made before it, as the server's
// would be.
let versions = 0;

export function makeSnapshot(overrides: Partial<Snapshot> = {}): Snapshot {
  return {
    stateVersion: ++versions,
    companyName: "Minera Andina S.A.",
    hrChiefName: "Rosa Huamán",
    currentUser: {
      id: "u1",
      fullName: "Rosa Huamán",
      jobTitle: "Jefa de RR.HH.",
      isAdmin: true,
    },
    settings: {
      companyName: "Minera Andina S.A.",
      hrChiefName: "Rosa Huamán",
      aiEnabled: true,
      aiConfigured: true,
      aiModel: "modelo-1",
      aiFallbackModels: [],
      aiPreapproveThreshold: 70,
    },
    aiQueue: {
      aiEnabled: true,
      queued: 0,
      processing: 0,
      errors: 0,
      sinIa: 0,
      pausedUntil: null,
      model: "modelo-1",
    },
    kpis: {
      totalVacancies: 0,
      filledVacancies: 0,
      remainingVacancies: 0,
      coveragePercent: 0,
      preselectedOrHired: 0,
      aiAgreementRate: 0,
      avgProcessDays: 0,
      totalProposalsSent: 0,
      topBoardName: "",
      topBoardCandidates: 0,
      totalCandidates: 0,
      psychCompletedCount: 0,
    },
    candidates: [],
    positions: [],
    jobNeeds: [],
    jobBoards: [],
    blockedCvFiles: [],
    testCatalog: [],
    aiConversations: [],
    ...overrides,
  };
}

export function makeCandidate(overrides: Partial<Candidate> = {}): Candidate {
  return {
    id: "c1",
    personId: "p1",
    fullName: "Luis Mamani",
    firstNames: null,
    lastNames: null,
    documentId: null,
    email: null,
    phone: null,
    age: null,
    originLocation: null,
    university: null,
    career: null,
    yearsWorked: null,
    specifications: [],
    languages: [],
    licenses: [],
    workHistorySummary: null,
    possibleSamePersonIds: [],
    otherApplications: [],
    positionId: "pos1",
    targetRoleTitle: "Operador de pala",
    sourceBoardId: "b1",
    sourceBoardName: "Bumeran",
    createdAt: "2025-01-05T12:00:00Z",
    requirementId: null,
    decision: "Pendiente de revisión",
    managerScore: null,
    managerNotes: null,
    evaluatedBy: null,
    evaluatedAt: null,
    aiStatus: "En cola",
    aiVerdict: null,
    aiAptitudeScore: null,
    aiError: null,
    aiReason: null,
    aiStrengths: [],
    aiObservations: [],
    aiAppliedCriteria: [],
    aiModel: null,
    aiClassifiedAt: null,
    psychEvaluation: {
      status: "Enviada",
      accessCode: "ABC123",
      testBatteryName: "Batería operativa",
      scores: null,
      averageScore: null,
      aptitudeLevel: "",
      aiPsychObservation: "",
    },
    excelTestResults: [],
    cvFileId: null,
    cvFileName: null,
    cvPath: null,
    cvMissing: false,
    cvUploadedAt: null,
    cvUploadedBy: null,
    cvOrigin: null,
    ...overrides,
  };
}

export function makePosition(overrides: Partial<Position> = {}): Position {
  return {
    id: "pos1",
    name: "Operador de pala",
    area: "Mina",
    parentId: null,
    sortOrder: 0,
    folderName: "operador-de-pala",
    description: "",
    requiredSkills: "",
    technicalSpecifications: "",
    educationProfile: "",
    minYearsExperience: 0,
    openRequirementsCount: 0,
    candidatesCount: 0,
    ...overrides,
  };
}

export function makeJobBoard(overrides: Partial<JobBoard> = {}): JobBoard {
  return {
    id: "b1",
    name: "Bumeran",
    active: true,
    folderName: "bumeran",
    category: "Portal",
    proposalsSent: 0,
    candidatesReceived: 0,
    shortlistedCount: 0,
    hiredCount: 0,
    ...overrides,
  };
}

export function makeJobNeed(overrides: Partial<JobNeed> = {}): JobNeed {
  return {
    id: "req1",
    positionId: "pos1",
    title: "Operador de pala (2)",
    department: "Mina",
    status: "Abierto",
    urgency: "Media",
    vacancies: 2,
    filledCount: 0,
    openedAt: "2025-11-25T17:45:00",
    targetDaysToFill: 30,
    context: "",
    extraSkills: "",
    publishedSourceIds: [],
    publishedBoards: [],
    ...overrides,
  };
}
